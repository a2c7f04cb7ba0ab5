// Key test: where the picture matches the mask within u_lwidth in every channel it is shown
// blue, elsewhere unchanged.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform float u_lwidth;

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    vec3 m = texture2D(s_texMsk1, v_texCoord).rgb;
    if (all(lessThan(abs(c.rgb - m), vec3(u_lwidth))))
        gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0);
    else
        gl_FragColor = c;
}
